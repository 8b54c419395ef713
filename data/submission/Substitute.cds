<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- What an engine takes for a category: Code = engine ID * 1000000 + category ID * 1000 + subcategory ID (0: the category as a whole). -->
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="Code" fieldtype="i4"/>
<FIELD attrname="Value" fieldtype="string" WIDTH="40"/>
<FIELD attrname="Comment" fieldtype="string" WIDTH="80"/>
</FIELDS><PARAMS/></METADATA>
<ROWDATA>
<ROW Code="3001000" Value="101" Comment="Seekwell: Arts"/>
<ROW Code="5001000" Value="Arts" Comment="Hotlist Directory: Arts"/>
<ROW Code="6001000" Value="regional/arts" Comment="Hotlist Regional: Arts"/>
<ROW Code="5001001" Value="Arts/Music" Comment="Hotlist Directory: Arts, Music"/>
<ROW Code="5001002" Value="Arts/Movies" Comment="Hotlist Directory: Arts, Movies"/>
<ROW Code="5001003" Value="Arts/Literature" Comment="Hotlist Directory: Arts, Literature"/>
<ROW Code="3002000" Value="102" Comment="Seekwell: Business"/>
<ROW Code="5002000" Value="Business" Comment="Hotlist Directory: Business"/>
<ROW Code="6002000" Value="regional/business" Comment="Hotlist Regional: Business"/>
<ROW Code="5002001" Value="Business/Marketing" Comment="Hotlist Directory: Business, Marketing"/>
<ROW Code="5002002" Value="Business/Finance" Comment="Hotlist Directory: Business, Finance"/>
<ROW Code="5002003" Value="Business/Services" Comment="Hotlist Directory: Business, Services"/>
<ROW Code="3003000" Value="103" Comment="Seekwell: Computers"/>
<ROW Code="5003000" Value="Computers" Comment="Hotlist Directory: Computers"/>
<ROW Code="6003000" Value="regional/computers" Comment="Hotlist Regional: Computers"/>
<ROW Code="5003001" Value="Computers/Software" Comment="Hotlist Directory: Computers, Software"/>
<ROW Code="5003002" Value="Computers/Internet" Comment="Hotlist Directory: Computers, Internet"/>
<ROW Code="5003003" Value="Computers/Hardware" Comment="Hotlist Directory: Computers, Hardware"/>
<ROW Code="3004000" Value="104" Comment="Seekwell: Health"/>
<ROW Code="5004000" Value="Health" Comment="Hotlist Directory: Health"/>
<ROW Code="6004000" Value="regional/health" Comment="Hotlist Regional: Health"/>
<ROW Code="5004001" Value="Health/Fitness" Comment="Hotlist Directory: Health, Fitness"/>
<ROW Code="5004002" Value="Health/Medicine" Comment="Hotlist Directory: Health, Medicine"/>
<ROW Code="3005000" Value="105" Comment="Seekwell: Home"/>
<ROW Code="5005000" Value="Home" Comment="Hotlist Directory: Home"/>
<ROW Code="6005000" Value="regional/home" Comment="Hotlist Regional: Home"/>
<ROW Code="5005001" Value="Home/Gardening" Comment="Hotlist Directory: Home, Gardening"/>
<ROW Code="5005002" Value="Home/Cooking" Comment="Hotlist Directory: Home, Cooking"/>
<ROW Code="3006000" Value="106" Comment="Seekwell: News"/>
<ROW Code="5006000" Value="News" Comment="Hotlist Directory: News"/>
<ROW Code="6006000" Value="regional/news" Comment="Hotlist Regional: News"/>
<ROW Code="5006001" Value="News/Newspapers" Comment="Hotlist Directory: News, Newspapers"/>
<ROW Code="5006002" Value="News/Weather" Comment="Hotlist Directory: News, Weather"/>
<ROW Code="3007000" Value="107" Comment="Seekwell: Recreation"/>
<ROW Code="5007000" Value="Recreation" Comment="Hotlist Directory: Recreation"/>
<ROW Code="6007000" Value="regional/recreation" Comment="Hotlist Regional: Recreation"/>
<ROW Code="5007001" Value="Recreation/Travel" Comment="Hotlist Directory: Recreation, Travel"/>
<ROW Code="5007002" Value="Recreation/Outdoors" Comment="Hotlist Directory: Recreation, Outdoors"/>
<ROW Code="3008000" Value="108" Comment="Seekwell: Reference"/>
<ROW Code="5008000" Value="Reference" Comment="Hotlist Directory: Reference"/>
<ROW Code="6008000" Value="regional/reference" Comment="Hotlist Regional: Reference"/>
<ROW Code="5008001" Value="Reference/Education" Comment="Hotlist Directory: Reference, Education"/>
<ROW Code="5008002" Value="Reference/Libraries" Comment="Hotlist Directory: Reference, Libraries"/>
<ROW Code="3009000" Value="109" Comment="Seekwell: Science"/>
<ROW Code="5009000" Value="Science" Comment="Hotlist Directory: Science"/>
<ROW Code="6009000" Value="regional/science" Comment="Hotlist Regional: Science"/>
<ROW Code="5009001" Value="Science/Biology" Comment="Hotlist Directory: Science, Biology"/>
<ROW Code="5009002" Value="Science/Physics" Comment="Hotlist Directory: Science, Physics"/>
<ROW Code="3010000" Value="110" Comment="Seekwell: Shopping"/>
<ROW Code="5010000" Value="Shopping" Comment="Hotlist Directory: Shopping"/>
<ROW Code="6010000" Value="regional/shopping" Comment="Hotlist Regional: Shopping"/>
<ROW Code="5010001" Value="Shopping/Clothing" Comment="Hotlist Directory: Shopping, Clothing"/>
<ROW Code="5010002" Value="Shopping/Gifts" Comment="Hotlist Directory: Shopping, Gifts"/>
<ROW Code="3011000" Value="111" Comment="Seekwell: Society"/>
<ROW Code="5011000" Value="Society" Comment="Hotlist Directory: Society"/>
<ROW Code="6011000" Value="regional/society" Comment="Hotlist Regional: Society"/>
<ROW Code="5011001" Value="Society/People" Comment="Hotlist Directory: Society, People"/>
<ROW Code="5011002" Value="Society/Religion" Comment="Hotlist Directory: Society, Religion"/>
<ROW Code="3012000" Value="112" Comment="Seekwell: Sports"/>
<ROW Code="5012000" Value="Sports" Comment="Hotlist Directory: Sports"/>
<ROW Code="6012000" Value="regional/sports" Comment="Hotlist Regional: Sports"/>
<ROW Code="5012001" Value="Sports/Football" Comment="Hotlist Directory: Sports, Football"/>
<ROW Code="5012002" Value="Sports/Tennis" Comment="Hotlist Directory: Sports, Tennis"/>
</ROWDATA></DATAPACKET>
