<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- The engines whose category field takes a value of their own (ID: the engine code of Substitute.cds). -->
<DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="ID" fieldtype="i4"/>
<FIELD attrname="ParentID" fieldtype="i4"/>
<FIELD attrname="Name" fieldtype="string" WIDTH="30"/>
</FIELDS><PARAMS/></METADATA>
<ROWDATA>
<ROW ID="1" ParentID="0" Name="Finder"/>
<ROW ID="2" ParentID="0" Name="Googlex"/>
<ROW ID="3" ParentID="0" Name="Seekwell"/>
<ROW ID="5" ParentID="0" Name="Hotlist Directory"/>
<ROW ID="6" ParentID="5" Name="Hotlist Regional"/>
<ROW ID="7" ParentID="1" Name="Finder Images"/>
<ROW ID="10" ParentID="0" Name="Quickdir"/>
</ROWDATA></DATAPACKET>
