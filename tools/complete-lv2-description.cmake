# Completes the LV2 description that JUCE's helper writes into the bundle after each build.
# JUCE's writer has no place for units and writes an empty maker e-mail (`foaf:mbox <>`,
# which a reader resolves to the description file itself).
#
#   cmake -DBUNDLE=<bundle folder> -DUNITS=thr=db,f1=hz,... -DMAKER_EMAIL=<address>
#         -P complete-lv2-description.cmake
#
# UNITS pairs parameter IDs with units of the LV2 units vocabulary. Running it twice
# leaves the description as it was after the first run.

set(description "${BUNDLE}/dsp.ttl")
file(READ "${description}" text)

string(REPLACE "," ";" UNITS "${UNITS}")
foreach(pair IN LISTS UNITS)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 id)
    list(GET pair 1 unit)

    # Each parameter's block starts with its subject line, its type and its label.
    set(header "plug:${id}\n\ta lv2:Parameter ;\n\trdfs:label \"[^\"\n]*\" ;\n")
    string(REGEX MATCH "${header}" found "${text}")
    if(NOT found)
        message(FATAL_ERROR "${description}: no parameter \"${id}\"")
    endif()

    string(FIND "${text}" "${found}\tunits:unit " alreadyDone)
    if(alreadyDone EQUAL -1)
        string(REPLACE "${found}" "${found}\tunits:unit units:${unit} ;\n" text "${text}")
    endif()
endforeach()

string(REPLACE "foaf:mbox <> ;" "foaf:mbox <mailto:${MAKER_EMAIL}> ;" text "${text}")

file(WRITE "${description}" "${text}")
