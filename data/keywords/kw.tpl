<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Keywords basket %Profile% - %Project%</title>
<link rel="stylesheet" type="text/css" href="%TIV_CSS_STYLE_FILE%">
</head>
<body>
<HLT_LOGO_PRESENT><p class="logo"><img src="%LogoFile%" alt=""></p></HLT_LOGO_PRESENT><HLT_EMPTY></HLT_EMPTY>
<div class="topTitle">%ReportTopTitle%</div>
<h1>Keywords basket report</h1>
<table class="info">
<tr><td>Project:</td><td>%Project%</td></tr>
<tr><td>Basket:</td><td>%Profile%</td></tr>
<tr><td>Created:</td><td>%Timestamp%</td></tr>
</table>
<table class="data" border="1" cellspacing="0" cellpadding="3">
<tr><th>No</th><th>Keyword/keyphrase</th><th>Daily World Searches</th></tr>
<HLT_REPORT_DETAIL><tr><td align="right">%PhraseNo%</td><td>%PhraseText%</td><td align="right"><pre>%PhraseCount%</pre></td></tr>
</HLT_REPORT_DETAIL></table>
<div class="bottomTitle">%ReportBottomTitle%</div>
</body>
</html>
