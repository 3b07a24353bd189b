#pragma once
#include <QString>
#include <optional>

// Decisions of the home screen kept free of widgets so that they can be tested alone.
namespace anasayfa_logic {

// The reorder threshold typed in the settings dialog: a whole number (optional sign,
// surrounding blanks ignored). nullopt for an empty text or anything that is not an
// integer ("12a", "1.5"), which leaves the stored threshold unchanged.
std::optional<qint64> parseSiparisAdet(const QString& text);

// Whether the typed text unlocks account deletion: an exact match, blanks included.
// An empty configured code matches nothing, so a missing setting never makes deletion
// free.
bool silmeKoduEslesir(const QString& girilen, const QString& silmeKodu);

} // namespace anasayfa_logic
