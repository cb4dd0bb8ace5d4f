#pragma once
// The host's common routines that the screen calls by name.
#include <QString>

namespace ped::host {

// Shows `text` as an error. With `endOperation` it then ends the operation:
// it throws OperationAborted (already shown), so nothing after the call runs
// and the event guard adds nothing. Without it, it returns.
void MensErro(const QString &text, bool endOperation);

// True for an empty text and for a text of blanks only: a code box whose
// mask shows blanks for empty positions holds no code.
bool EmptyString(const QString &text);

// Blanks around the text removed, then "0" on the left up to `width`
// ("1" -> "001"). A text already as long or longer comes back trimmed only.
QString Ajusta(const QString &text, int width);

// The current branch and the application server's address, from the
// host's configuration. Throw HostError when no configuration is loaded.
QString FiliProc();
QString WebURL();
int WebPort();

} // namespace ped::host
