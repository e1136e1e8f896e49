# The transfer screens: their QML and their view models, relative to this folder.
orvane_screen_files(QML
    TransferActivityIndicator.qml
    TransferConfettiBurst.qml
    TransferDoneView.qml
    TransferErrorView.qml
    TransferStagedView.qml
    TransferUploadingView.qml
  SOURCES
    ConfettiTrigger.cpp ConfettiTrigger.h
    TransferDoneViewModel.cpp TransferDoneViewModel.h
    TransferErrorViewModel.cpp TransferErrorViewModel.h
    TransferFace.cpp TransferFace.h
    TransferListModels.cpp TransferListModels.h
    TransferScreenTexts.cpp TransferScreenTexts.h
    TransferStagedViewModel.cpp TransferStagedViewModel.h
    TransferUploadingViewModel.cpp TransferUploadingViewModel.h
    TransferViewModelBase.cpp TransferViewModelBase.h
)
# The module's type registrations include the view models' headers by their bare names.
target_include_directories(orvane_panel PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# The confetti piece: a white 3 by 5 point piece centred in a 5 by 5 image, tinted per group.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/confetti.piece.svg PROPERTIES QT_RESOURCE_ALIAS confetti.piece.svg)
qt_target_qml_sources(orvane_panel RESOURCES ${CMAKE_CURRENT_LIST_DIR}/confetti.piece.svg)
