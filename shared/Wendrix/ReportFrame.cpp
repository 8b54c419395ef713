/*
 * Fills a template parser with what reports have in common: blocs, alter lists that choose between
 * them, and variables kept as "Name=Value" lines. defineCommonBlocks() comes first, because it
 * adds its blocs without looking for existing ones, while suppress() and select() reuse a bloc by
 * name or create it. Site names and file settings are escaped on the way in; header and footer
 * texts are not. reportDecor() only gathers the settings and leaves title files to
 * setCommonVariables(), whereas reportBranding() reads them at once.
 */
#include "shared/Wendrix/ReportFrame.h"

#include "platform/text/Format.h"

#include <QtCore/QFile>

namespace zb::wendrix {

TBloc *addBloc(TTemplateParser *Parser, const QString &Name, TBlocType Type)
{
    TBloc *b = Parser->GetBlocsList()->Add();
    b->SetName(Name);
    b->SetBlocType(Type);
    return b;
}

TBloc *bloc(TTemplateParser *Parser, const QString &Name)
{
    TBloc *b = Parser->GetBlocsList()->FindBloc(Name);
    // An unknown name is added rather than refused, so a misspelt one quietly creates a new bloc.
    return b ? b : addBloc(Parser, Name);
}

TAlterList *alterList(TTemplateParser *Parser, const QString &Name)
{
    TAlterList *list = Parser->GetAlterLists()->FindAlterList(Name);
    if (!list) {
        list = Parser->GetAlterLists()->Add();
        list->SetName(Name);
    }
    return list;
}

void suppress(TTemplateParser *Parser, const QString &Name, const QString &List)
{
    // The bloc joins the list without being selected, unlike in select(), which also makes it the
    // list's choice.
    alterList(Parser, List)->AddBloc(bloc(Parser, Name));
}

void select(TTemplateParser *Parser, const QString &Name, const QString &List)
{
    TAlterList *list = alterList(Parser, List);
    TBloc *b = bloc(Parser, Name);
    list->AddBloc(b);
    list->SetSelectedBloc(b);
}

void addVar(QStringList &List, const QString &Name, const QString &Value)
{
    // Does not look for an existing line: a second one of the same name is hidden from varValue(),
    // which takes the first. setVar() replaces instead.
    List.append(Name + QLatin1Char('=') + Value);
}

namespace {

bool namesVar(const QString &Line, const QString &Name)
{
    // The length test comes first because at() must stay inside the line. For the name "%A%" the
    // line "%a%=1" matches, since "=" stands at index 3; "%AB%=1" has "%" there and does not.
    return Line.size() > Name.size() && Line.at(Name.size()) == QLatin1Char('=')
           && QStringView(Line).left(Name.size()).compare(Name, Qt::CaseInsensitive) == 0;
}

} // namespace

QString varValue(const QStringList &List, const QString &Name)
{
    for (const QString &line : List) {
        // Everything after the separator is the value, so "%A%=x=y" gives "x=y". A missing name
        // and an empty value both come back empty.
        if (namesVar(line, Name))
            return line.mid(Name.size() + 1);
    }
    return QString();
}

void setVar(QStringList &List, const QString &Name, const QString &Value)
{
    for (QString &line : List) {
        if (namesVar(line, Name)) {
            line = Name + QLatin1Char('=') + Value;
            return;
        }
    }
    addVar(List, Name, Value);
}

QString htmlEscape(const QString &Text)
{
    QString out;
    out.reserve(Text.size() + 16);
    // One pass over the source text, so the "&" of an entity just written is not escaped again.
    // Escaping a text twice would do that, so callers pass raw text.
    for (const QChar c : Text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&#34;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        // Names of the template language are enclosed in "%": crawled text
        // must not name one.
        case '%': out += QStringLiteral("&#37;"); break;
        default: out += c; break;
        }
    }
    return out;
}

QString htmlEscapeHinted(const QString &Text)
{
    static const QString hint = QStringLiteral("<wbr>");
    QString out;
    out.reserve(Text.size() + 16);
    qsizetype from = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        // A hint counts only straight after a comma or dot; elsewhere it is escaped like other
        // text. For "a.", the hint and "b", the dot is at index 1 and the hint fills 2 to 6, so i
        // moves to 6 and from to 7, where "b" starts.
        if ((c == QLatin1Char(',') || c == QLatin1Char('.')) && QStringView(Text).sliced(i + 1).startsWith(hint)) {
            out += htmlEscape(Text.mid(from, i + 1 - from));
            out += hint;
            i += hint.size();
            from = i + 1;
        }
    }
    out += htmlEscape(Text.mid(from));
    return out;
}

void defineCommonBlocks(TTemplateParser *Parser, bool IncludeHelp, const QStringList &Extra)
{
    addBloc(Parser, QStringLiteral("DATA_PRESENT"));
    addBloc(Parser, QStringLiteral("DATA_ABSENT"));
    addBloc(Parser, QStringLiteral("NODATA"));
    addBloc(Parser, QStringLiteral("CONFIGURATION"));
    addBloc(Parser, QStringLiteral("MASTER_BODY"), btCycle);
    addBloc(Parser, QStringLiteral("DETAIL_BODY"), btCycle);
    for (const QString &name : Extra)
        addBloc(Parser, name);
    TBloc *options = addBloc(Parser, QStringLiteral("OPTIONS"), btCycle);
    // These lines are bare names without "=", so namesVar() does not match them; setVar() on this
    // list would append a line instead of filling one in.
    options->GetLocalVariables() = {QStringLiteral("%OptionName%"), QStringLiteral("%OptionValue%"),
                                    QStringLiteral("%OptionStyle%")};
    addBloc(Parser, QStringLiteral("LOGO_PRESENT"));
    TAlterList *presence = alterList(Parser, kPresenceList);
    presence->SetAlterListText({QStringLiteral("DATA_PRESENT"), QStringLiteral("DATA_ABSENT"), QStringLiteral("NODATA")});
    presence->SetSelectedBlocName(QStringLiteral("DATA_PRESENT"));

    QStringList tips;
    for (int i = 1; i <= 20; ++i)
        tips << QStringLiteral("HELPTIP_%1_OPEN").arg(i) << QStringLiteral("HELPTIP_%1_CLOSE").arg(i);
    tips << QStringLiteral("TIPS_MSG");
    // All 41 names, 20 open and close pairs and TIPS_MSG, are defined with or without help.
    // Leaving help out only puts them into an alter list unselected, and suppress() finds the
    // blocs added here.
    for (const QString &name : tips)
        addBloc(Parser, name);
    if (!IncludeHelp) {
        for (const QString &name : tips)
            suppress(Parser, name);
    }
}

QStringList setCommonVariables(TTemplateParser *Parser, const ReportDecor &Decor)
{
    QStringList warnings;
    QStringList &vars = Parser->GetVariableList();
    addVar(vars, QStringLiteral("%TIV_CSS_STYLE_FILE%"), htmlEscape(Decor.CssFile));
    addVar(vars, QStringLiteral("%ConfigReport%"), htmlEscape(Decor.ConfigReport));
    if (!Decor.LogoFile.isEmpty())
        addVar(vars, QStringLiteral("%LogoFile%"), htmlEscape(Decor.LogoFile));
    else
        suppress(Parser, QStringLiteral("LOGO_PRESENT"));

    // The header and footer are the user's own markup.
    const auto title = [&](const ReportTitle &T, const QString &Warning) {
        // An unused title and an empty file name both become a space without a warning. A named
        // file that cannot be opened gives an empty text and a warning instead.
        if (!T.Use)
            return QStringLiteral(" ");
        if (!T.FromFile)
            return T.Text;
        if (T.Text.isEmpty())
            return QStringLiteral(" ");
        return readTitleFile(T.Text, Warning, warnings);
    };
    addVar(vars, QStringLiteral("%ReportTopTitle%"), title(Decor.Header, Decor.HeaderWarning));
    addVar(vars, QStringLiteral("%ReportBottomTitle%"), title(Decor.Footer, Decor.FooterWarning));
    return warnings;
}

QString readTitleFile(const QString &File, const QString &Warning, QStringList &Warnings)
{
    QFile file(File);
    if (File.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        Warnings << zb::platform::format(Warning, File);
        return QString();
    }
    QByteArray bytes = file.readAll();
    const qsizetype zero = bytes.indexOf('\0');
    // A zero byte ends the text: "ab", a zero byte and "cd" give "ab".
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

ReportDecor reportDecor(const THostConfiguration &Settings, const QString &CssFile)
{
    ReportDecor d;
    d.CssFile = CssFile;
    // A logo name made of spaces alone trims to empty, and setCommonVariables() then suppresses
    // the logo bloc.
    d.LogoFile = Settings.UseLogo ? Settings.LogoFile.trimmed() : QString();
    d.Header = {bool(Settings.UseHeader), bool(Settings.HeaderFromFile), Settings.HeaderText};
    d.Footer = {bool(Settings.UseFooter), bool(Settings.FooterFromFile), Settings.FooterText};
    d.HeaderWarning = kHeaderFileWarning;
    d.FooterWarning = kFooterFileWarning;
    return d;
}

ReportBranding reportBranding(const THostConfiguration &Settings, const QString &CssFile)
{
    ReportBranding b;
    b.CssFile = CssFile;
    b.LogoFile = Settings.UseLogo ? Settings.LogoFile.trimmed() : QString();
    const auto title = [&b](bool Use, bool FromFile, const QString &Text, const QString &Warning) {
        if (!Use)
            return QString();
        if (!FromFile)
            return Text;
        // An empty file name also gets here and yields a warning, where setCommonVariables()
        // passes over it with a space.
        return readTitleFile(Text, Warning, b.Warnings);
    };
    b.Header = title(Settings.UseHeader, Settings.HeaderFromFile, Settings.HeaderText, kHeaderFileWarning);
    b.Footer = title(Settings.UseFooter, Settings.FooterFromFile, Settings.FooterText, kFooterFileWarning);
    return b;
}

void addReportHeader(TTemplateParser *Parser, const ReportHeader &Header)
{
    TBloc *header = addBloc(Parser, QStringLiteral("REPORT_HEADER"));
    // Read once, so that date and time belong to the same moment and a header without ScanTime
    // shows equal scan and current values.
    const zb::platform::TDateTime now = zb::platform::now();
    const zb::platform::TDateTime scan = Header.ScanTime.value_or(now);
    QStringList &vars = header->GetLocalVariables();
    addVar(vars, QStringLiteral("%SiteName%"), htmlEscape(Header.SiteName));
    addVar(vars, QStringLiteral("%SiteURL%"), htmlEscape(Header.SiteUrl));
    addVar(vars, QStringLiteral("%TIV_CURDATE%"), zb::platform::formatDateTime(QStringLiteral("dddddd"), now));
    addVar(vars, QStringLiteral("%TIV_CURTIME%"), zb::platform::formatDateTime(QStringLiteral("tt"), now));
    addVar(vars, QStringLiteral("%ScanDate%"), zb::platform::formatDateTime(QStringLiteral("dddddd"), scan));
    addVar(vars, QStringLiteral("%ScanTime%"), zb::platform::formatDateTime(QStringLiteral("tt"), scan));
}

} // namespace zb::wendrix
