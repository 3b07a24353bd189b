/*
 * open builds the title dialog. Its field and optional VAT box write straight into the shared
 * ReportTitleState, and each of the two buttons spawns run, with a flag saying whether to print. A
 * shared busy flag, set before spawning and cleared by run after the report returns, makes both
 * buttons ignore presses while a report runs. run awaits the screen's Report callback, then closes
 * the dialog through a QPointer because the dialog may already be gone.
 */
#include "report_title_dialog.h"

#include "log.h"
#include "platform/document_printer.h"
#include "task_util.h"

#include <QCheckBox>
#include <optional>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/snackbar.h"
#include "widgets/theme.h"

namespace report_title_dialog {

namespace {

QCoro::Task<void> run(QPointer<OverlayDialog> dialog, std::shared_ptr<ReportTitleState> state, Report report,
                      std::shared_ptr<bool> busy, bool yazdir)
{
    vura::log::line(yazdir ? QStringLiteral("Yazdır butonuna basıldı") : QStringLiteral("PDF oluştur butonuna basıldı"));
    // "YAZDIR": the same report, to the printer besides its PDF file.
    std::optional<document_printer::Request> istek;
    // istek is engaged only for YAZDIR and is reset right after the report's await. So a
    // document_printer::Request exists only while that report runs.
    if (yazdir) istek.emplace();
    std::optional<QString> title;
    // Any non-empty text, even only spaces, becomes the title. An empty field passes nullopt.
    if (state->title.size() > 0) {
        vura::log::line(QStringLiteral("Başlık var: ") + state->title);
        title = state->title;
    } else {
        vura::log::line(QStringLiteral("Başlık yok"));
    }
    const vura::Status done = co_await report(title, state->kdv);
    istek.reset();
    if (done.ok())
        vura::log::line(QStringLiteral("PDF oluşturma fonksiyonu tamamlandı"));
    else
        vura::log::line(QStringLiteral("Dialog içi hata: ") + done.error());
    // A report the printer could not take (paper too narrow, no answer) is said, not only logged.
    if (yazdir && !done.ok() && dialog && done.error() != QStringLiteral("Yazdırma iptal edildi"))
        snackbar::red(dialog, done.error(), 4);
    *busy = false;
    // The dialog closes whether the report succeeded or failed. busy is already cleared, so a
    // dialog that is still open would accept a new press.
    if (dialog) dialog->closeDialog();
}

} // namespace

OverlayDialog* open(QWidget* host, std::shared_ptr<ReportTitleState> state, bool withVatBox, Report report)
{
    // With no host or no state, no dialog is built and the caller gets nullptr.
    if (!host || !state) return nullptr;
    auto* dialog = new OverlayDialog(host, QStringLiteral("Tabloya başlık ekleyecekseniz alttaki kutucuğu doldurunuz!"));
    dialog->setObjectName(QStringLiteral("reportTitleDialog"));

    auto* caption = new QLabel(QStringLiteral("Tablo Başlığı (İsteğe Bağlı)"), dialog->card());
    caption->setStyleSheet(QStringLiteral("color: #616161; font-size: 13px;"));
    dialog->body()->addWidget(caption);
    auto* field = new QLineEdit(state->title, dialog->card());
    field->setObjectName(QStringLiteral("reportTitleField"));
    field->setMinimumWidth(420);
    field->setStyleSheet(theme::textFieldStyle());
    // Each edit goes into the state, so the title outlives this dialog, and the next dialog starts
    // with it (the field is built from state->title).
    QObject::connect(field, &QLineEdit::textChanged, dialog, [state](const QString& t) { state->title = t; });
    dialog->body()->addWidget(field);

    if (withVatBox) {
        auto* box = new QCheckBox(QStringLiteral("KDV Oranı Tabloya Eklensin Mi?"), dialog->card());
        box->setObjectName(QStringLiteral("reportVatBox"));
        box->setChecked(state->kdv);
        box->setCursor(Qt::PointingHandCursor);
        box->setStyleSheet(QStringLiteral("QCheckBox { font-size: 15px; spacing: 10px; }"
                                          "QCheckBox::indicator { width: 22px; height: 22px; }"));
        QObject::connect(box, &QCheckBox::toggled, dialog, [state](bool on) { state->kdv = on; });
        dialog->body()->addWidget(box);
    }

    QPushButton* create = dialog->addButton(QStringLiteral("PDF OLUŞTUR"), QStringLiteral("reportCreateButton"),
                                            theme::titleRed());
    auto busy = std::make_shared<bool>(false);
    QPointer<OverlayDialog> guard(dialog);
    // The handlers pass a QPointer rather than the raw dialog, because run can finish after the
    // dialog has been destroyed.
    QObject::connect(create, &QPushButton::clicked, dialog, [guard, state, report, busy] {
        if (*busy) return;  // the report already runs: a double click writes once
        *busy = true;
        vura::spawn(run(guard, state, report, busy, false));
    });
    QPushButton* print = dialog->addButton(QStringLiteral("YAZDIR"), QStringLiteral("reportPrintButton"));
    QObject::connect(print, &QPushButton::clicked, dialog, [guard, state, report, busy] {
        if (*busy) return;
        *busy = true;
        vura::spawn(run(guard, state, report, busy, true));
    });
    // Enter in the field acts as PDF OLUŞTUR, never YAZDIR, and goes through the same busy check.
    QObject::connect(field, &QLineEdit::returnPressed, create, &QPushButton::click);
    dialog->open();
    field->setFocus();
    return dialog;
}

} // namespace report_title_dialog
