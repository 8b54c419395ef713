<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- The subcategories of each category (CID: the category ID). -->
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="CID" fieldtype="i4"/>
<FIELD attrname="ID" fieldtype="i4"/>
<FIELD attrname="Name" fieldtype="string" WIDTH="30"/>
</FIELDS><PARAMS/></METADATA>
<ROWDATA>
<ROW CID="1" ID="1" Name="Music"/>
<ROW CID="1" ID="2" Name="Movies"/>
<ROW CID="1" ID="3" Name="Literature"/>
<ROW CID="2" ID="1" Name="Marketing"/>
<ROW CID="2" ID="2" Name="Finance"/>
<ROW CID="2" ID="3" Name="Services"/>
<ROW CID="3" ID="1" Name="Software"/>
<ROW CID="3" ID="2" Name="Internet"/>
<ROW CID="3" ID="3" Name="Hardware"/>
<ROW CID="4" ID="1" Name="Fitness"/>
<ROW CID="4" ID="2" Name="Medicine"/>
<ROW CID="5" ID="1" Name="Gardening"/>
<ROW CID="5" ID="2" Name="Cooking"/>
<ROW CID="6" ID="1" Name="Newspapers"/>
<ROW CID="6" ID="2" Name="Weather"/>
<ROW CID="7" ID="1" Name="Travel"/>
<ROW CID="7" ID="2" Name="Outdoors"/>
<ROW CID="8" ID="1" Name="Education"/>
<ROW CID="8" ID="2" Name="Libraries"/>
<ROW CID="9" ID="1" Name="Biology"/>
<ROW CID="9" ID="2" Name="Physics"/>
<ROW CID="10" ID="1" Name="Clothing"/>
<ROW CID="10" ID="2" Name="Gifts"/>
<ROW CID="11" ID="1" Name="People"/>
<ROW CID="11" ID="2" Name="Religion"/>
<ROW CID="12" ID="1" Name="Football"/>
<ROW CID="12" ID="2" Name="Tennis"/>
</ROWDATA></DATAPACKET>
