#pragma once
#include <QString>

// The user's documents folder (PDF reports, xlsx files, product pictures).
// $VURA_DOCUMENTS_DIR overrides it for tests. Created when missing.
namespace documents {
QString folder();
}
