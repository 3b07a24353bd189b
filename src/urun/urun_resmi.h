#pragma once
// A product's picture: one file in the user's documents folder named exactly by the
// product name, without extension. A name that is not one plain file name (a path
// separator, "." or "..", a control character, too long for the file system) never
// names a file: its picture is neither stored nor looked up, and the refusal is logged.
// Nothing is ever written outside the documents folder.
#include <QString>
#include <optional>

namespace urun_resmi {

// True when the name can stand as one file name inside the documents folder.
bool gecerliAd(const QString& urunAdi);

// The picture's path for a product name, or nullopt (logged) when the name cannot name a file.
std::optional<QString> yol(const QString& urunAdi);

// The stored picture of a product, or an empty text when there is none (or the name
// cannot name a file).
QString bul(const QString& urunAdi);

// Copies the bytes of the picture file `kaynak` to the product's picture, replacing what
// was there. False (logged) when the name cannot name a file, the source cannot be read
// or the copy fails; a picture already stored under that name is then left as it was.
bool kaydet(const QString& kaynak, const QString& urunAdi);

} // namespace urun_resmi
