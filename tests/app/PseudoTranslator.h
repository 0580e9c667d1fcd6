#pragma once

#include <QString>
#include <QTranslator>

namespace apptest {

// Every text of the program, accented and made 40 % longer, markup, entities, placeholders and
// mnemonics kept: where a translation's length or its letters would clip, this does first.
QString pseudoTranslated(const QString& source);

class PseudoTranslator final : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override;
};

} // namespace apptest
