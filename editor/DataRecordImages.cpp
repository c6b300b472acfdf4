// The report images and the viewer panel's handlers on the picture page.
#include "editor/DataRecord.h"

void DataRecord::Addpic_Click() {}
void DataRecord::Picload_MouseDown(int, int, int, double, double) {}
void DataRecord::Picload_Click(int) {}
void DataRecord::ButtnPicDel_Click() {}
void DataRecord::ButtnPicDcm_Click() {}
void DataRecord::TreeView1_NodeClick(TreeNode*) {}
void DataRecord::dcmCombo1_Click() {}
void DataRecord::dcmCombo2_Click() {}
void DataRecord::dcmCombo3_Click() {}
void DataRecord::dcmCombo4_Click() {}
void DataRecord::dcmbutn1_Click() {}
void DataRecord::dcmbutn2_Click() {}
void DataRecord::dcmbutn3_Click() {}
void DataRecord::dcmbutn4_Click() {}
void DataRecord::dcmbutn5_Click() {}
void DataRecord::dcmbutn6_Click() {}
void DataRecord::dcmbutn7_Click() {}
