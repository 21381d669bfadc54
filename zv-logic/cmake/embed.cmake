# Turns the language catalogs and brand.json into C++ byte arrays.
# Run as: cmake -DOUTPUT=... -DLANGUAGES="ar;de;..." -DCATALOG_DIR=... -DBRAND=... -P embed.cmake

function(zv_embed_bytes var file out)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  # Break the initialiser into lines of 32 bytes to keep the file readable.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" body "${body}")
  set(${out} "const unsigned char ${var}[] = {\n${body}0x00};\nconst std::size_t ${var}_size = ${size};\n" PARENT_SCOPE)
endfunction()

set(content "// Generated at build time; do not edit.\n#include <cstddef>\n\nnamespace zv::embedded {\n\n")
foreach(lang ${LANGUAGES})
  zv_embed_bytes(catalog_${lang} ${CATALOG_DIR}/${lang}.tsv chunk)
  string(APPEND content "extern const unsigned char catalog_${lang}[];\nextern const std::size_t catalog_${lang}_size;\n${chunk}\n")
endforeach()
zv_embed_bytes(brand_json ${BRAND} chunk)
string(APPEND content "extern const unsigned char brand_json[];\nextern const std::size_t brand_json_size;\n${chunk}\n")
string(APPEND content "}  // namespace zv::embedded\n")
file(WRITE ${OUTPUT}.tmp "${content}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
