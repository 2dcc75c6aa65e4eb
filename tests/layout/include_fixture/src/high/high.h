// The higher library of the include check's fixture.
#pragma once
int High();
