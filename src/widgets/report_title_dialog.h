#pragma once
// The dialog that asks for a report's optional title (and, for the sales reports, whether
// the VAT column is printed) before a PDF table report is written.
//
// The screen keeps the title text and the VAT flag in a ReportTitleState for its whole
// visit; the dialog reads and writes that state. Its button "PDF OLUŞTUR" logs, runs
// the screen's report with the title (nullopt when the field is empty; blanks count as a
// title) and the flag, waits for it and closes in every case. A second press while the
// report runs is ignored. "YAZDIR" runs the same report and sends the document to a printer
// through the system's print dialog besides writing its PDF file. Closing it another way
// (outside tap, Escape) writes nothing.
//
// Object names: the dialog "reportTitleDialog", the field "reportTitleField", the check
// box "reportVatBox", the buttons "reportCreateButton" and "reportPrintButton".
#include "result.h"
#include "widgets/overlay_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct ReportTitleState {
    QString title;
    bool kdv = false;
};

namespace report_title_dialog {

using Report = std::function<QCoro::Task<vura::Status>(std::optional<QString> title, bool kdv)>;

// withVatBox: show "KDV Oranı Tabloya Eklensin Mi?". The state must outlive the dialog
// (the screen owns both: the dialog is a child of the screen).
OverlayDialog* open(QWidget* host, std::shared_ptr<ReportTitleState> state, bool withVatBox, Report report);

} // namespace report_title_dialog
