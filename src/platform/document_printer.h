#pragma once
// Printing an A4 document through the system's print dialog (Qt Print Support, CUPS).
// The document draws itself on the printer in points (72 per inch), as on its PDF.
#include "result.h"

#include <QString>
#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace document_printer {

// Draws the whole document on the device, A4 with its margins already set.
using Paint = std::function<vura::Status(QPagedPaintDevice&)>;

// Opens the print dialog over `parent`; on its "Yazdır" the document is printed there.
// A cancelled dialog is the failure "Yazdırma iptal edildi".
vura::Status print(QWidget* parent, const QString& docName, double marginPt, const Paint& paint);

// While a Request lives, a report that is being made goes to the printer besides its PDF
// file (the "YAZDIR" of the report dialogs).
bool requested();
class Request {
public:
    Request();
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
};

// Tests: print on this printer without showing the dialog (empty: the dialog again).
void setPrinterWithoutDialog(const QString& printer);

} // namespace document_printer
