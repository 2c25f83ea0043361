// WriteDiagnosticLine alone in its file: the tests' diagnostic capture defines it in its place,
// so this file must define nothing else that a program could need.
#include "engine/diagnostic_log.h"

namespace oculon {

void WriteDiagnosticLine(std::wstring message) { ProcessDiagnosticLog().Write(std::move(message)); }

}  // namespace oculon
