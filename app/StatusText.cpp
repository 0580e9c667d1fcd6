/*
 * Turns any non-empty text into a sentence: "erasing" becomes "Erasing.", "Done." stays unchanged.
 */
#include "app/StatusText.h"

QString normalisedStatus(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString shown = text;
    shown[0] = shown[0].toUpper();
    if (!shown.endsWith(QLatin1Char('.')))
        shown += QLatin1Char('.');
    return shown;
}
