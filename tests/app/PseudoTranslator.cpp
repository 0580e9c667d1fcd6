#include "PseudoTranslator.h"

#include <QHash>

namespace apptest {

namespace {

QChar accented(QChar letter)
{
    static const QHash<QChar, QChar> marks{
        {u'a', u'á'}, {u'e', u'é'}, {u'i', u'í'}, {u'o', u'ö'}, {u'u', u'ü'}, {u'c', u'ç'}, {u'n', u'ñ'},
        {u'y', u'ý'}, {u's', u'š'}, {u'z', u'ž'}, {u'A', u'Å'}, {u'E', u'É'}, {u'I', u'Î'}, {u'O', u'Ö'},
        {u'U', u'Ü'}, {u'C', u'Ç'}, {u'N', u'Ñ'}, {u'S', u'Š'}, {u'Y', u'Ý'}, {u'Z', u'Ž'}};
    return marks.value(letter, letter);
}

// Where a piece that must stay as it is ends: a tag, an entity, a placeholder; -1 where
// `at` starts none.
qsizetype keptPieceEnd(const QString& text, qsizetype at)
{
    const QChar c = text[at];
    if (c == u'<') {
        const qsizetype close = text.indexOf(u'>', at);
        return close < 0 ? -1 : close + 1;
    }
    if (c == u'&' && at + 1 < text.size() && text[at + 1] != u' ') {
        const qsizetype semicolon = text.indexOf(u';', at);
        if (semicolon > at && semicolon - at < 8 && !text.mid(at + 1, semicolon - at - 1).contains(u' '))
            return semicolon + 1;
        return at + 1; // a mnemonic's marker
    }
    if (c == u'%' && at + 1 < text.size() && text[at + 1].isDigit())
        return at + 2;
    return -1;
}

} // namespace

QString pseudoTranslated(const QString& source)
{
    QString shown;
    QString visible;
    for (qsizetype at = 0; at < source.size();) {
        if (qsizetype end = keptPieceEnd(source, at); end > at) {
            shown += source.mid(at, end - at);
            at = end;
            continue;
        }
        const QChar mark = accented(source[at]);
        shown += mark;
        if (mark.isLetterOrNumber())
            visible += mark;
        ++at;
    }
    // As long again by two fifths, in letters of its own; before any space it ends with, which
    // a text may keep for what follows it.
    const qsizetype extra = (visible.size() * 2 + 4) / 5;
    if (extra == 0)
        return shown;
    QString padding;
    for (qsizetype i = 0; i < extra; ++i)
        padding += visible[i % visible.size()];
    qsizetype end = shown.size();
    while (end > 0 && shown[end - 1] == u' ')
        --end;
    return shown.left(end) + QStringLiteral(" ") + padding + shown.mid(end);
}

QString PseudoTranslator::translate(const char* context, const char* sourceText, const char* disambiguation, int n) const
{
    (void)context;
    (void)disambiguation;
    (void)n;
    return sourceText ? pseudoTranslated(QString::fromUtf8(sourceText)) : QString();
}

} // namespace apptest
