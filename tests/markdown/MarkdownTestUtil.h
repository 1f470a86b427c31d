#pragma once

#include "support/TestUtil.h"
#include "ui/AttributedString.h"

#include <QString>

#include <ostream>

namespace mdtest {

// A readable form of attributed text for comparing whole renderings: one "[text|attributes]" per run.
// Fonts: R/B/I system regular, bold, italic, M the monospaced "Courier", E colour emoji, each with its size;
// colours by their theme names (text, secondary, tint, code, hairline, clear) or as r,g,b[,a]; "u" underline,
// "link=" the link, "img=WxH" an attachment. Line breaks show as "⏎", other control characters as "\xNN".
QString describe(const ui::AttributedString& text);

// The system font at 15 points, the base font of message text.
ui::Font baseFont();

}
