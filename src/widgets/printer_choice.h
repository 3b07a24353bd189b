#pragma once
// A printer drop-down filled without holding the interface: the print server is asked off
// the interface thread (platform/printing.h), so one that does not answer leaves the list
// with the saved choice, never a frozen window.
#include <QString>

class QComboBox;

namespace printer_choice {

// Adds "Seçilmedi" and the saved choice at once, then the server's queues when they come;
// a saved queue the server does not know stays chosen, said missing.
void fill(QComboBox* combo, const QString& saved);

} // namespace printer_choice
