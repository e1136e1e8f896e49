# The transfer screens: their QML and their view models, relative to this folder.
orvane_screen_files(QML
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
