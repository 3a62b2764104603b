// Where the stored pixel (x, y) of a w × h picture lands once it is turned upright by an EXIF
// orientation (1 to 8); orientations 5 to 8 swap width and height.
#pragma once

namespace quietfile::engine::image {

template <typename T>
inline void upright_position(int orientation, T x, T y, T w, T h, T& nx, T& ny) {
    nx = x;
    ny = y;
    switch (orientation) {
        case 2:
            nx = w - 1 - x;
            break;
        case 3:
            nx = w - 1 - x;
            ny = h - 1 - y;
            break;
        case 4:
            ny = h - 1 - y;
            break;
        case 5:
            nx = y;
            ny = x;
            break;
        case 6:
            nx = h - 1 - y;
            ny = x;
            break;
        case 7:
            nx = h - 1 - y;
            ny = w - 1 - x;
            break;
        case 8:
            nx = y;
            ny = w - 1 - x;
            break;
        default:
            break;
    }
}

}  // namespace quietfile::engine::image
