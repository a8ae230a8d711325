#pragma once

// Internal text (GB18030) to and from QString, at the boundary between the core and Qt.

#include <QString>

#include "text/value.h"

namespace gedan {

QString ToQString(TextView text);
Text FromQString(const QString& text);

// The text with every C0 control (tabs and line breaks too), DEL and C1 control replaced by a
// space: for what a server said (a reason phrase, a page's title) shown on one line of a tooltip,
// the status line or a menu, where a control character would show as a box or break the line.
QString WithoutControls(QString text);

}  // namespace gedan
