# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    duplicatefilemodel.cpp
    duplicatefilemodel.h
    duplicatefilepanel.cpp
    duplicatefilepanel.h
    filecleanuppanel.cpp
    filecleanuppanel.h
    filecleanuptexts.cpp
    filecleanuptexts.h
    filelistmodel.h
    finderparts.cpp
    finderparts.h
    largefilemodel.cpp
    largefilemodel.h
    largefilepanel.cpp
    largefilepanel.h)
