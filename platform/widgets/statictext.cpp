// The static text. The border metric is the thin one-pixel window border.
#include "platform/widgets/statictext.h"

namespace {
constexpr int BorderWidth = 1;
constexpr int BorderHeight = 1;
}  // namespace

TStaticText::TStaticText(const QString& caption, QWidget* parent)
    : TLabel(caption, parent, QSize(4 * BorderWidth, 4 * BorderHeight)) {}
