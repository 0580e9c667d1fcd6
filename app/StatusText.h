#pragma once

#include <QString>

// How a text reads in the status line: first letter raised, a full stop at the end. An empty
// text stays empty.
QString normalisedStatus(const QString& text);
