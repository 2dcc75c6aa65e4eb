// TMessageBar: a decoration that shows one line of text.
#include "platform/owl/message_bar.h"

TMessageBar::TMessageBar(TWindow* parent, int fontPointSize)
    : TWindow(parent, nullptr), fontPointSize_(fontPointSize) {}
