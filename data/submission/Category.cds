<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- The categories of the website info. -->
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="ID" fieldtype="i4"/>
<FIELD attrname="Name" fieldtype="string" WIDTH="20"/>
</FIELDS><PARAMS/></METADATA>
<ROWDATA>
<ROW ID="1" Name="Arts"/>
<ROW ID="2" Name="Business"/>
<ROW ID="3" Name="Computers"/>
<ROW ID="4" Name="Health"/>
<ROW ID="5" Name="Home"/>
<ROW ID="6" Name="News"/>
<ROW ID="7" Name="Recreation"/>
<ROW ID="8" Name="Reference"/>
<ROW ID="9" Name="Science"/>
<ROW ID="10" Name="Shopping"/>
<ROW ID="11" Name="Society"/>
<ROW ID="12" Name="Sports"/>
</ROWDATA></DATAPACKET>
