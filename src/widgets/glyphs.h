#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;

// Small line and solid icons drawn in code, so that they take any colour and size and
// need no picture file. Pictures of the application itself come from assets/assets.h.
namespace glyphs {

enum class Glyph {
    Back,         // left arrow (title bar)
    Person,       // head and shoulders (user name field)
    Lock,         // padlock (password fields)
    Eye,          // open eye: the text is hidden, press to show
    EyeOff,       // struck-through eye: the text is shown
    CheckBox,     // filled rounded square with a tick (login button)
    Cancel,       // filled circle with a cross (close)
    Save,         // floppy disk
    Add,          // circled plus
    OpenFile,     // open folder
    Barcode,      // scanner frame around bars
    ProductCode,  // key cap with "#"
    Exchange,     // lira and dollar between two opposite arrows
    Trash,        // waste bin (clear, delete)
    Pdf,          // page with a folded corner and "PDF"
    Download,     // arrow down onto a tray
    Cash,         // banknote
    Card,         // payment card
    Pencil,       // edit
    PlusOne,      // "+1"
    MinusOne,     // "-1"
    Food,         // plate with knife and fork (product tile)
    Search,       // magnifying glass
    Camera,       // camera body with lens (no picture)
    Flash,        // lightning bolt (torch)
    SwitchCamera, // camera body with two turning arrows
    AddPhoto,     // camera with a plus (no picture yet)
    Sort,         // three lines of falling length
    Upload,       // arrow up out of a tray (export)
    Money,        // banknote with a lira sign
    MoneyOff,     // the banknote struck through (discount by an amount)
    Percent,      // "%"
    ChartPlus,    // bar chart with a plus
    HalfStar,     // star, its left half filled
    TrendUp,      // rising line with an arrow head
    ArrowDown,    // plain down arrow
    ArrowUp,      // plain up arrow
    Forward,      // chevron pointing right (a list entry that opens something)
};

// Draws g filling the square (0, 0, size, size) of the painter.
void draw(QPainter& p, Glyph g, const QColor& color, qreal size);
// g drawn at size × size (logical pixels, twice as many real ones so it stays sharp).
QPixmap pixmap(Glyph g, const QColor& color, int size);
QIcon icon(Glyph g, const QColor& color, int size);

} // namespace glyphs
