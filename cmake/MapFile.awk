# Writes the program's symbol map in the form the crash report reads:
#   awk -f MapFile.awk LINKER_MAP NM_LISTING
# LINKER_MAP is GNU ld's -Map output (for the object file of each address),
# NM_LISTING is `nm -n -C --defined-only PROGRAM`. Each code symbol becomes
#   " 0001:OFFSET       ?FUNCTION@SCOPE@@ ADDRESS f   OBJECT"
# (a free function is written without decoration). A missing linker map only
# leaves the object column as "?".

function hexval(text,    i, c, v) {
  v = 0
  sub(/^0x/, "", text)
  for (i = 1; i <= length(text); i++) {
    c = index("0123456789abcdef", tolower(substr(text, i, 1)))
    if (c == 0) return v
    v = v * 16 + c - 1
  }
  return v
}

function basename(path,    n) {
  sub(/\)$/, "", path)
  n = split(path, parts, /[\/(]/)
  return parts[n]
}

# The demangled name without its parameter list and blanks, as
# "?FUNCTION@SCOPE@@" or "FUNCTION".
function decorate(name,    i, c, depth, cut, scope, fn, last) {
  gsub(/\(anonymous namespace\)/, "{anonymous}", name)
  gsub(/operator\(\)/, "operator<call>", name)
  depth = 0
  cut = length(name) + 1
  for (i = 1; i <= length(name); i++) {
    c = substr(name, i, 1)
    if (c == "<") depth++
    else if (c == ">" && depth > 0 && substr(name, i - 1, 1) != "-") depth--
    else if (c == "(" && depth == 0) { cut = i; break }
  }
  name = substr(name, 1, cut - 1)
  gsub(/, /, ",", name)
  gsub(/ /, "_", name)
  depth = 0
  last = 0
  for (i = 1; i < length(name); i++) {
    c = substr(name, i, 1)
    if (c == "<") depth++
    else if (c == ">" && depth > 0) depth--
    else if (c == ":" && substr(name, i + 1, 1) == ":" && depth == 0) last = i
  }
  if (last == 0) return name
  scope = substr(name, 1, last - 1)
  fn = substr(name, last + 2)
  return "?" fn "@" scope "@@"
}

FILENAME == ARGV[1] {
  # Where the code ends: addresses past it name no function.
  if ($0 ~ /^\.(init|plt|plt\.got|plt\.sec|text|fini)[ \t]/ && NF >= 3 && $2 ~ /^0x/ && $3 ~ /^0x/) {
    end = hexval($2) + hexval($3)
    if (end > codeEnd) codeEnd = end
  }
  # The linker map: input sections of the output section .text.
  if ($0 ~ /^\.text[ \t]/ || $0 == ".text") { inText = 1; next }
  if ($0 ~ /^\.[A-Za-z_]/) { inText = 0; next }
  if (!inText) next
  if ($0 ~ /^ \.text/) {
    if (NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/) {
      start = hexval($2); size = hexval($3)
      if (size > 0) { rangeStart[ranges] = start; rangeEnd[ranges] = start + size; rangeObject[ranges] = basename($4); ranges++ }
      pending = 0
    } else if (NF == 1) {
      pending = 1
    }
    next
  }
  if (pending && NF >= 3 && $1 ~ /^0x/ && $2 ~ /^0x/) {
    start = hexval($1); size = hexval($2)
    if (size > 0) { rangeStart[ranges] = start; rangeEnd[ranges] = start + size; rangeObject[ranges] = basename($3); ranges++ }
  }
  pending = 0
  next
}

FNR == 1 && !header {
  header = 1
  print " Program symbols"
  print ""
  print "  Address         Publics by Value              Rva+Base               Lib:Object"
  print ""
}

{
  type = $2
  if (type != "T" && type != "t" && type != "W" && type != "w" && type != "i") next
  address = hexval($1)
  # Weak symbols of the data sections are no code.
  if (codeEnd > 0 && address >= codeEnd) next
  name = $0
  sub(/^[0-9a-fA-F]+ [A-Za-z] /, "", name)
  if (name == "" ) next
  while (r < ranges && rangeEnd[r] <= address) r++
  object = (r < ranges && rangeStart[r] <= address) ? rangeObject[r] : "?"
  printf " 0001:%08x       %s %s f   %s\n", address % 4294967296, decorate(name), $1, object
}

END {
  if (!header) {
    print " Program symbols"
    print ""
    print "  Address         Publics by Value              Rva+Base               Lib:Object"
    print ""
  }
  if (codeEnd > 0) printf " 0002:00000000       .code_end %x     ?\n", codeEnd
  print ""
}
