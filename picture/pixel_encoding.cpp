// Sixel and kitty graphics through libchafa's canvas: 24-bit colour, the
// picture's pixels taken one for one. libchafa (and GLib under it) is loaded
// only when a picture in pixels is first wanted, so a run that shows none
// never loads them: GLib's start-up code aborts where memory runs short
// instead of letting the program report it.
#include "picture/pixel_encoding.hpp"

#include <chafa.h>
#include <dlfcn.h>

#include <new>
#include <optional>
#include <vector>

namespace halvorin {

namespace {

constexpr const char* kChafaLibrary = "libchafa.so.0";

// The calls taken from libchafa, typed by its own header.
struct Chafa {
    decltype(&chafa_canvas_config_new) configNew;
    decltype(&chafa_canvas_config_unref) configUnref;
    decltype(&chafa_canvas_config_set_canvas_mode) setCanvasMode;
    decltype(&chafa_canvas_config_set_pixel_mode) setPixelMode;
    decltype(&chafa_canvas_config_set_geometry) setGeometry;
    decltype(&chafa_canvas_config_set_cell_geometry) setCellGeometry;
    decltype(&chafa_canvas_new) canvasNew;
    decltype(&chafa_canvas_unref) canvasUnref;
    decltype(&chafa_canvas_draw_all_pixels) drawAllPixels;
    decltype(&chafa_canvas_print) print;
    decltype(&chafa_term_db_get_default) termDbDefault;
    decltype(&chafa_term_db_get_fallback_info) fallbackInfo;
    decltype(&chafa_term_info_unref) termInfoUnref;
    gchar* (*stringFree)(GString*, gboolean);  // GLib's, through libchafa's own dependencies
};

template <typename F>
bool take(void* library, const char* name, F& into) {
    into = reinterpret_cast<F>(::dlsym(library, name));
    return into != nullptr;
}

std::optional<Chafa> load() {
    void* library = ::dlopen(kChafaLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    Chafa c{};
    const bool all = take(library, "chafa_canvas_config_new", c.configNew) &&
                     take(library, "chafa_canvas_config_unref", c.configUnref) &&
                     take(library, "chafa_canvas_config_set_canvas_mode", c.setCanvasMode) &&
                     take(library, "chafa_canvas_config_set_pixel_mode", c.setPixelMode) &&
                     take(library, "chafa_canvas_config_set_geometry", c.setGeometry) &&
                     take(library, "chafa_canvas_config_set_cell_geometry", c.setCellGeometry) &&
                     take(library, "chafa_canvas_new", c.canvasNew) &&
                     take(library, "chafa_canvas_unref", c.canvasUnref) &&
                     take(library, "chafa_canvas_draw_all_pixels", c.drawAllPixels) &&
                     take(library, "chafa_canvas_print", c.print) &&
                     take(library, "chafa_term_db_get_default", c.termDbDefault) &&
                     take(library, "chafa_term_db_get_fallback_info", c.fallbackInfo) &&
                     take(library, "chafa_term_info_unref", c.termInfoUnref) &&
                     take(library, "g_string_free", c.stringFree);
    // The library stays loaded for the rest of the run either way.
    if (!all) return std::nullopt;
    return c;
}

const Chafa* chafa() {
    static const std::optional<Chafa> loaded = load();
    return loaded ? &*loaded : nullptr;
}

int cellsFor(int pixels, int cell) { return (pixels + cell - 1) / cell; }

}  // namespace

bool pixelEncoderAvailable() { return chafa() != nullptr; }

std::string encodePixels(const Image& picture, PixelProtocol protocol, int cellWidth, int cellHeight) {
    const Chafa* c = chafa();
    if (!c || picture.width <= 0 || picture.height <= 0 || cellWidth <= 0 || cellHeight <= 0) return {};
    ChafaCanvasConfig* config = c->configNew();
    c->setCanvasMode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    c->setPixelMode(config, protocol == PixelProtocol::Sixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_KITTY);
    // A canvas of whole cells whose pixels are the picture's: chafa scales
    // nothing when the picture fills it.
    c->setGeometry(config, cellsFor(picture.width, cellWidth), cellsFor(picture.height, cellHeight));
    c->setCellGeometry(config, cellWidth, cellHeight);
    ChafaCanvas* canvas = c->canvasNew(config);
    c->configUnref(config);
    if (!canvas) throw std::bad_alloc();

    std::vector<guint8> bytes;
    bytes.reserve(picture.pixels.size() * 3);
    for (const Rgb& pixel : picture.pixels) bytes.insert(bytes.end(), {pixel.r, pixel.g, pixel.b});
    c->drawAllPixels(canvas, CHAFA_PIXEL_RGB8, bytes.data(), picture.width, picture.height, picture.width * 3);

    // The fallback knows every sequence chafa can send; which one is sent
    // is the pixel mode's choice.
    ChafaTermInfo* info = c->fallbackInfo(c->termDbDefault());
    GString* printed = c->print(canvas, info);
    std::string out(printed->str, printed->len);
    c->stringFree(printed, TRUE);
    c->termInfoUnref(info);
    c->canvasUnref(canvas);
    return out;
}

std::string_view pixelRemoval(PixelProtocol protocol) {
    // a=d: every placement on the screen goes, the picture's data with it.
    return protocol == PixelProtocol::Kitty ? "\x1b_Ga=d\x1b\\" : "";
}

}  // namespace halvorin
