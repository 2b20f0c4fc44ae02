// Control identifiers of the destination dialog "ASKPATH", shared by the resource
// script and the program's dialog procedure.
#pragma once

#define IDC_PATHNAME 156
