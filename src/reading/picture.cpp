// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture.h"

namespace pelmora {

Picture::Picture(int width, int height)
    : width_(width < 0 ? 0 : width)
    , height_(height < 0 ? 0 : height)
    , pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), clWhite)
{
}

Picture::Picture(int width, int height, Unfilled)
    : width_(width < 0 ? 0 : width)
    , height_(height < 0 ? 0 : height)
    , pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_))
{
}

} // namespace pelmora
