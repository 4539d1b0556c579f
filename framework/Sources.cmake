# The maker's reusable editor framework (namespace tq), compiled into the product.
target_sources(ZIRoVoved PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GainReductionInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Look.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NeonBackdrop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScaledEditor.cpp)
