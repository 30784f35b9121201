#The files of this page, relative to its folder.
set(KR_PAGE_SOURCES portpanel.cpp portpanel.h porttexts.cpp porttexts.h)
