#pragma once
// The printer a document goes to, chosen in an overlay dialog ("printerChooser") whose list
// of queues is asked from the print server off the interface thread: a server that does
// not answer leaves the dialog open and usable (İPTAL), never a frozen window.
// Controls: "printerCombo", "printerPrint" (YAZDIR, enabled once a queue is listed),
// "printerCancel" (İPTAL).
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace printer_chooser {

// The chosen queue; nothing when the dialog was cancelled or closed. A printer set with
// document_printer::setPrinterWithoutDialog is given without a dialog (tests).
QCoro::Task<std::optional<QString>> choose(QWidget* host);

} // namespace printer_chooser
