#pragma once
#include <QCoro/QCoroTask>

namespace vura {

// Starts a task without waiting for it (a button handler, a preference write).
// An exception that escapes it is logged as "Hata: ..." instead of vanishing.
void spawn(QCoro::Task<void>&& task);

} // namespace vura
