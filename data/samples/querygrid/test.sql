-- querygrid's sample table: the layout of its preset data statement.
CREATE TABLE test (products CHAR(50), no INT, price INT, flag BOOL);
INSERT INTO test VALUES ('Pen', 1, 5, 1), ('Ink', 2, 3, 0), ('Pad', 3, 12, 0), ('Crème brûlée', 4, 7, 1);
