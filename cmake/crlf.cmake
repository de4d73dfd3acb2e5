# cmake -DINPUT=text -DOUTPUT=copy -P crlf.cmake: copies a text file with
# every line ended by CR LF.
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
