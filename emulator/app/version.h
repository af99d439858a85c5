// The emulator's version: the project's, and the git description of the tree it was built from
// when the build knew it ("0.1.0 (git 4b7a206-dirty)"). The build writes its definition.
#pragma once

namespace tarvo {

const char *version_text();

}  // namespace tarvo
