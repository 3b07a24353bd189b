#pragma once
// Reads a PDF the way a user's tools would: poppler's pdfinfo, pdffonts and pdftotext.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pdf_tools {

inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString info(const QString& file) { return run(QStringLiteral("pdfinfo"), {file}); }
inline QString fonts(const QString& file) { return run(QStringLiteral("pdffonts"), {file}); }
// Text of one page (1-based), or of all pages when page is 0; layout kept.
inline QString text(const QString& file, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << file << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}
inline int pages(const QString& file)
{
    for (const QString& line : info(file).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return 0;
}

} // namespace pdf_tools
