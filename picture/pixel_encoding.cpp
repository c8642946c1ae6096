// Sixel and kitty graphics through libchafa's canvas: 24-bit colour, the
// picture's pixels taken one for one; and half-block cells mapped to the
// 256-colour palette by the same canvas. libchafa (and GLib under it) is loaded
// only when a picture in pixels is first wanted, so a run that shows none
// never loads them: GLib's start-up code aborts where memory runs short
// instead of letting the program report it.
#include "picture/pixel_encoding.hpp"

#include <chafa.h>
#include <dlfcn.h>

#include <algorithm>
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
    // For the mapping to the palette.
    decltype(&chafa_canvas_config_set_color_space) setColorSpace;
    decltype(&chafa_canvas_config_set_dither_mode) setDitherMode;
    decltype(&chafa_canvas_config_set_dither_grain_size) setDitherGrainSize;
    decltype(&chafa_canvas_config_set_preprocessing_enabled) setPreprocessing;
    decltype(&chafa_canvas_config_set_symbol_map) setSymbolMap;
    decltype(&chafa_symbol_map_new) symbolMapNew;
    decltype(&chafa_symbol_map_unref) symbolMapUnref;
    decltype(&chafa_symbol_map_add_by_range) symbolMapAddRange;
    decltype(&chafa_canvas_get_char_at) charAt;
    decltype(&chafa_canvas_get_raw_colors_at) rawColorsAt;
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
                     take(library, "g_string_free", c.stringFree) &&
                     take(library, "chafa_canvas_config_set_color_space", c.setColorSpace) &&
                     take(library, "chafa_canvas_config_set_dither_mode", c.setDitherMode) &&
                     take(library, "chafa_canvas_config_set_dither_grain_size", c.setDitherGrainSize) &&
                     take(library, "chafa_canvas_config_set_preprocessing_enabled", c.setPreprocessing) &&
                     take(library, "chafa_canvas_config_set_symbol_map", c.setSymbolMap) &&
                     take(library, "chafa_symbol_map_new", c.symbolMapNew) &&
                     take(library, "chafa_symbol_map_unref", c.symbolMapUnref) &&
                     take(library, "chafa_symbol_map_add_by_range", c.symbolMapAddRange) &&
                     take(library, "chafa_canvas_get_char_at", c.charAt) &&
                     take(library, "chafa_canvas_get_raw_colors_at", c.rawColorsAt);
    // The library stays loaded for the rest of the run either way.
    if (!all) return std::nullopt;
    return c;
}

const Chafa* chafa() {
    static const std::optional<Chafa> loaded = load();
    return loaded ? &*loaded : nullptr;
}

int cellsFor(int pixels, int cell) { return (pixels + cell - 1) / cell; }

// The picture's bytes for chafa, each row starting on a multiple of 4
// bytes: chafa reads rows of another length askew (a picture 441 pixels
// wide came out sheared).
struct RgbRows {
    std::vector<guint8> bytes;
    int stride = 0;
};

RgbRows rgbRows(const Image& picture) {
    RgbRows rows;
    rows.stride = (picture.width * 3 + 3) / 4 * 4;
    rows.bytes.assign(static_cast<std::size_t>(rows.stride) * static_cast<std::size_t>(picture.height), 0);
    for (int y = 0; y < picture.height; ++y) {
        guint8* row = rows.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rows.stride);
        for (int x = 0; x < picture.width; ++x) {
            const Rgb p = picture.at(x, y);
            row[3 * x] = p.r;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.b;
        }
    }
    return rows;
}

constexpr gunichar kUpperHalf = 0x2580;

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

    const RgbRows source = rgbRows(picture);
    c->drawAllPixels(canvas, CHAFA_PIXEL_RGB8, source.bytes.data(), picture.width, picture.height, source.stride);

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

std::optional<std::vector<std::uint8_t>> paletteIndices(const Image& picture) {
    const Chafa* c = chafa();
    if (!c || picture.width <= 0 || picture.height < 2 || picture.height % 2 != 0) return std::nullopt;
    const int rows = picture.height / 2;
    ChafaCanvasConfig* config = c->configNew();
    // The 240 colours whose values are fixed: the first 16 are the user's.
    c->setCanvasMode(config, CHAFA_CANVAS_MODE_INDEXED_240);
    // Error diffusion in RGB keeps the mean colour of every area: measured
    // after the eye's blur, it comes nearer the render than DIN99d does.
    c->setColorSpace(config, CHAFA_COLOR_SPACE_RGB);
    c->setDitherMode(config, CHAFA_DITHER_MODE_DIFFUSION);
    // chafa sees each cell as 8x8 pixels, so one picture pixel as 8x4:
    // one grain of the dither each.
    c->setDitherGrainSize(config, 8, 4);
    // The colours as rendered, not made brighter for a small palette.
    c->setPreprocessing(config, FALSE);
    ChafaSymbolMap* symbols = c->symbolMapNew();
    c->symbolMapAddRange(symbols, kUpperHalf, kUpperHalf);
    c->setSymbolMap(config, symbols);
    c->symbolMapUnref(symbols);
    c->setGeometry(config, picture.width, rows);
    ChafaCanvas* canvas = c->canvasNew(config);
    c->configUnref(config);
    if (!canvas) throw std::bad_alloc();

    const RgbRows source = rgbRows(picture);
    c->drawAllPixels(canvas, CHAFA_PIXEL_RGB8, source.bytes.data(), picture.width, picture.height, source.stride);

    std::vector<std::uint8_t> indices(picture.pixels.size());
    const auto at = [&](int x, int y) -> std::uint8_t& {
        return indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                       static_cast<std::size_t>(x)];
    };
    for (int row = 0; row < rows; ++row) {
        for (int x = 0; x < picture.width; ++x) {
            gint fg = 0;
            gint bg = 0;
            c->rawColorsAt(canvas, x, row, &fg, &bg);
            const auto upper = static_cast<std::uint8_t>(std::clamp(fg, 16, 255));
            const auto lower = static_cast<std::uint8_t>(std::clamp(bg, 16, 255));
            // The upper half is the foreground; a blank cell shows only the background.
            const bool blank = c->charAt(canvas, x, row) != kUpperHalf;
            at(x, 2 * row) = blank ? lower : upper;
            at(x, 2 * row + 1) = lower;
        }
    }
    c->canvasUnref(canvas);
    return indices;
}

std::string_view pixelRemoval(PixelProtocol protocol) {
    // a=d: every placement on the screen goes, the picture's data with it.
    return protocol == PixelProtocol::Kitty ? "\x1b_Ga=d\x1b\\" : "";
}

std::string pixelRemovalAt(PixelProtocol protocol, int row, int column) {
    // d=P: the placements that cover the cell, their data with them.
    if (protocol != PixelProtocol::Kitty) return {};
    return "\x1b_Ga=d,d=P,x=" + std::to_string(column) + ",y=" + std::to_string(row) + "\x1b\\";
}

}  // namespace halvorin
