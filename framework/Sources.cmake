# The maker's reusable editor framework (namespace tq), compiled into the product.
target_sources(ZIRoVoved PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GainReductionInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorPaint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterDrawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KnobOverlays.cpp)
