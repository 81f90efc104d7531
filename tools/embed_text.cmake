# Writes the text file INPUT to OUTPUT as a C++ raw string literal, for an #include where the text
# is needed (cmake -DINPUT=... -DOUTPUT=... -P embed_text.cmake).
file(READ "${INPUT}" text)
string(FIND "${text}" ")text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the literal's closing delimiter")
endif()
file(WRITE "${OUTPUT}" "R\"text(${text})text\"\n")
