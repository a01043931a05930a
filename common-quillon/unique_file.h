// An owned stdio stream: closed when its owner goes away, so an early return
// from a line-by-line reader never leaks the file.
#pragma once

#include <cstdio>
#include <memory>

namespace quillon {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

} // namespace quillon
