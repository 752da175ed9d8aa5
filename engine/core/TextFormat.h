#pragma once

#include <string>

// printf-style formatting into a string of whatever length the text needs, so
// no line of the text streams is ever cut or overruns a buffer.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
