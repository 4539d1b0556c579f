# The maker's reusable editor framework (namespace tq), compiled into the product.
target_sources(ZIRoVoved PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ControlList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorConstruction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorPaint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorTimer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GainReductionInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KnobOverlays.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Look.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterDrawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NeonBackdrop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParameterButtons.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScaledEditor.cpp)
