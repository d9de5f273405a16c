// Long test texts made of one piece repeated (deep nesting, long values).
#ifndef TESTS_SUPPORT_REPEAT_TEXT_H
#define TESTS_SUPPORT_REPEAT_TEXT_H

#include <cstddef>
#include <string>

std::string RepeatText(const std::string& piece, size_t count);

#endif
