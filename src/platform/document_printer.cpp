#include "document_printer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace document_printer {

namespace {
int g_requests = 0;
QString g_withoutDialog;
} // namespace

bool requested() { return g_requests > 0; }
Request::Request() { ++g_requests; }
Request::~Request() { --g_requests; }

void setPrinterWithoutDialog(const QString& printer) { g_withoutDialog = printer; }

vura::Status print(QWidget* parent, const QString& docName, double marginPt, const Paint& paint)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(docName);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(marginPt, marginPt, marginPt, marginPt), QPageLayout::Point));
    if (!g_withoutDialog.isEmpty()) {
        if (QPrinterInfo::printerInfo(g_withoutDialog).isNull())
            return vura::Failure(QStringLiteral("Yazıcı bulunamadı: ") + g_withoutDialog);
        printer.setPrinterName(g_withoutDialog);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Yazdır"));
        if (dialog.exec() != QDialog::Accepted) return vura::Failure(QStringLiteral("Yazdırma iptal edildi"));
    }
    // Points as on the PDF: the document's own coordinates and font sizes hold.
    printer.setResolution(72);
    if (!printer.isValid()) return vura::Failure(QStringLiteral("Yazıcı kullanılamıyor: ") + printer.printerName());
    return paint(printer);
}

} // namespace document_printer
