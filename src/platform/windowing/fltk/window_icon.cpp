/*
 * Turns a window's big and small icons into FLTK RGB images by looking up each handle's resource
 * id, fetching that group icon from the current resource module and picking its best image for 32
 * or 16 pixels. update replaces the whole set, big first, and images hands out pointers that stay
 * valid only until the next update.
 */
#include "windowing/fltk/window_icon.h"

#include "resources/resource_module.h"
#include "windowing/icon_table.h"

namespace kx {

void WindowIcons::load(HICON icon, int size, std::vector<Image>& out) {
    if (!icon) {
        return;
    }
    std::optional<uint16_t> id = IconTable::instance().resourceIdOf(icon);
    if (!id) {
        return;
    }
    Result<IconGroup> group = ResourceModule::current().findGroupIcon(*id);
    if (!group) {
        return;
    }
    // Any failed step, or pixels whose byte count is not width × height × 4, adds no image, so the
    // output may hold zero, one or two images.
    const IconImage* best = group.value().bestFor(size);
    if (!best || best->width <= 0 || best->height <= 0 ||
        best->rgba.size() != size_t(best->width) * size_t(best->height) * 4) {
        return;
    }
    Image image;
    // The FLTK image draws from this buffer, so the pixels are kept in the same Image as the image
    // that points at them.
    image.rgba = best->rgba;
    image.image = std::make_unique<Fl_RGB_Image>(image.rgba.data(), best->width, best->height, 4);
    out.push_back(std::move(image));
}

void WindowIcons::update(HICON big, HICON small) {
    m_big = big;
    m_small = small;
    m_images.clear();
    load(big, 32, m_images);
    load(small, 16, m_images);
}

std::vector<const Fl_RGB_Image*> WindowIcons::images() const {
    std::vector<const Fl_RGB_Image*> out;
    for (const Image& image : m_images) {
        out.push_back(image.image.get());
    }
    return out;
}

} // namespace kx
