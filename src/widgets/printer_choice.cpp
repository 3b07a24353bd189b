/*
 * Fills a printer drop-down in two steps: fill adds "Seçilmedi" (with empty data) and the saved
 * queue at once and selects the saved one, then starts queues. queues waits for the server's list
 * and adds only queues that are not listed yet. It holds the combo through a QPointer, so a combo
 * destroyed during the wait is left alone.
 */
#include "printer_choice.h"

#include "platform/printing.h"
#include "task_util.h"

#include <QComboBox>
#include <QPointer>
#include <QSignalBlocker>

namespace printer_choice {

namespace {

QCoro::Task<void> queues(QPointer<QComboBox> combo, QString saved)
{
    const vura::Result<QStringList> names = co_await printing::printers();
    // A failed query leaves only the entries that fill added.
    if (!combo || !names) co_return;
    const QSignalBlocker quiet(combo.data());  // the same choice: nothing to save again
    for (const QString& p : *names)
        if (combo->findData(p) < 0) combo->addItem(p, p);
    // fill added the saved queue with itself as data, so findData finds that row. The row gets the
    // suffix, but its data stays the saved name.
    if (!saved.isEmpty() && !names->contains(saved))
        combo->setItemText(combo->findData(saved), saved + QStringLiteral(" (bulunamadı)"));
}

} // namespace

void fill(QComboBox* combo, const QString& saved)
{
    combo->addItem(QStringLiteral("Seçilmedi"), QString());
    if (!saved.isEmpty()) combo->addItem(saved, saved);
    combo->setCurrentIndex(qMax(0, combo->findData(saved)));
    vura::spawn(queues(QPointer<QComboBox>(combo), saved));
}

} // namespace printer_choice
