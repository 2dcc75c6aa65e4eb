// The lower library of the include check's fixture.
#pragma once
int Low();
